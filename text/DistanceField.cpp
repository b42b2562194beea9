// The anti-aliased Euclidean distance transform of Gustavson and Strand
// ("edtaa3"), with its gradient estimate, run once on the coverage and once
// on its inverse; the difference of the two distances gives the field.
#include <cmath>
#include <cstring>

#include "text/FontFreeType.h"

namespace korrin {
namespace {

// Stands for "no edge found yet"; it has to exceed any real distance in the image so that the
// first edge found replaces it.
constexpr double kFar = 1000000.0;

// Per-thread scratch arrays; they only grow.
struct Scratch {
    // Values from the previous call remain in these arrays, so each user must fill its range
    // before reading it.
    std::vector<double> image, gradientX, gradientY, outside, inside;
    std::vector<short> distX, distY;
    void reserve(size_t n)
    {
        for (auto* v : {&image, &gradientX, &gradientY, &outside, &inside}) {
            if (v->size() < n) v->resize(n);
        }
        if (distX.size() < n) distX.resize(n);
        if (distY.size() < n) distY.resize(n);
    }
};

// Estimates the direction in which coverage rises, from the eight neighbours, and scales it to
// unit length. Pixels on the image's outer border keep a zero gradient because they lack
// neighbours.
void computeGradient(const double* img, int w, int h, double* gx, double* gy)
{
    constexpr double sqrt2 = 1.4142136;
    std::fill(gx, gx + size_t(w) * h, 0.0);
    std::fill(gy, gy + size_t(w) * h, 0.0);
    for (int i = 1; i < h - 1; ++i) {
        for (int j = 1; j < w - 1; ++j) {
            const int k = i * w + j;
            if (img[k] > 0.0 && img[k] < 1.0) {  // edge pixels only
                gx[k] = -img[k - w - 1] - sqrt2 * img[k - 1] - img[k + w - 1] + img[k - w + 1] +
                        sqrt2 * img[k + 1] + img[k + w + 1];
                gy[k] = -img[k - w - 1] - sqrt2 * img[k - w] - img[k - w + 1] + img[k + w - 1] +
                        sqrt2 * img[k + w] + img[k + w + 1];
                double length = gx[k] * gx[k] + gy[k] * gy[k];
                if (length > 0.0) {
                    length = std::sqrt(length);
                    gx[k] /= length;
                    gy[k] /= length;
                }
            }
        }
    }
}

// Distance from a pixel centre to the edge, from its coverage a and the
// direction of the edge's normal.
double edgeDistance(double gx, double gy, double a)
{
    // For an edge along an axis, or an unknown direction, the distance is linear in coverage: 0.25
    // gives 0.25 outside the edge, 0.5 gives 0, and 1 gives -0.5.
    if (gx == 0.0 || gy == 0.0) return 0.5 - a;
    double length = std::sqrt(gx * gx + gy * gy);
    if (length > 0.0) {
        gx /= length;
        gy /= length;
    }
    // The pixel square is symmetric, so each direction can be folded into the case gx >= gy > 0.
    gx = std::fabs(gx);
    gy = std::fabs(gy);
    if (gx < gy) std::swap(gx, gy);
    // a1 is the coverage at which the edge passes a corner of the pixel. Below it the covered part
    // is a triangle, above 1 - a1 the uncovered part is, and between them the distance is linear.
    // On a diagonal a1 is 0.5, and coverage 0.125 gives about 0.354.
    const double a1 = 0.5 * gy / gx;
    if (a < a1) return 0.5 * (gx + gy) - std::sqrt(2.0 * gx * gy * a);
    if (a < 1.0 - a1) return (0.5 - a) * gx;
    return -0.5 * (gx + gy) + std::sqrt(2.0 * gx * gy * (1.0 - a));
}

double distanceAA(const double* img, const double* gxImg, const double* gyImg, int w, int c, int xc, int yc,
                  int xi, int yi)
{
    // (xc, yc) is the offset from the edge pixel to c, so subtracting it leads back to that edge
    // pixel.
    const int closest = c - xc - yc * w;
    double a = img[closest];
    if (a > 1.0) a = 1.0;
    if (a < 0.0) a = 0.0;
    if (a == 0.0) return kFar;
    const double di = std::sqrt(double(xi) * xi + double(yi) * yi);
    // Away from the edge pixel, the direction towards pixel i stands in for the edge's normal; the
    // stored gradient is needed only when the two are the same pixel.
    const double df = di == 0.0 ? edgeDistance(gxImg[closest], gyImg[closest], a) : edgeDistance(xi, yi, a);
    return di + df;
}

void edtaa3(const double* img, const double* gx, const double* gy, int w, int h, short* distx, short* disty,
            double* dist)
{
    constexpr double epsilon = 1e-3;
    const int offsetU = -w, offsetUR = -w + 1, offsetR = 1, offsetRD = w + 1;
    const int offsetD = w, offsetDL = w - 1, offsetL = -1, offsetLU = -w - 1;
    const int n = w * h;
    // Each pixel starts as its own closest edge pixel. Those more than half covered can start
    // below zero; the sweeps skip values of zero or less, and the caller raises negatives to 0.
    for (int i = 0; i < n; ++i) {
        distx[i] = 0;
        disty[i] = 0;
        if (img[i] <= 0.0) dist[i] = kFar;
        else if (img[i] < 1.0) dist[i] = edgeDistance(gx[i], gy[i], img[i]);
        else dist[i] = 0.0;
    }

    bool changed;
    int i = 0;
    double olddist = 0;
    // Tries the neighbour at offset, whose closest edge pixel lies (dx, dy)
    // further away from pixel i than from the neighbour.
    auto relax = [&](int offset, int dx, int dy) {
        const int c = i + offset;
        const int newdistx = distx[c] + dx;
        const int newdisty = disty[c] + dy;
        const double newdist = distanceAA(img, gx, gy, w, c, distx[c], disty[c], newdistx, newdisty);
        // A gain must exceed epsilon to count, otherwise rounding differences could keep the outer
        // loop running.
        if (newdist < olddist - epsilon) {
            distx[i] = short(newdistx);
            disty[i] = short(newdisty);
            dist[i] = newdist;
            olddist = newdist;
            changed = true;
        }
    };

    // Each round carries distances down and then up the image, and rounds repeat until one changes
    // nothing. The first and last columns are handled apart from the inner loop because their
    // sideways neighbours would wrap into another row.
    do {
        changed = false;
        for (int y = 1; y < h; ++y) {  // every row but the first, downwards
            i = y * w;
            olddist = dist[i];
            if (olddist > 0) {
                relax(offsetU, 0, 1);
                relax(offsetUR, -1, 1);
            }
            ++i;
            for (int x = 1; x < w - 1; ++x, ++i) {
                olddist = dist[i];
                if (olddist <= 0) continue;
                relax(offsetL, 1, 0);
                relax(offsetLU, 1, 1);
                relax(offsetU, 0, 1);
                relax(offsetUR, -1, 1);
            }
            olddist = dist[i];
            if (olddist > 0) {
                relax(offsetL, 1, 0);
                relax(offsetLU, 1, 1);
                relax(offsetU, 0, 1);
            }
            // The pass above could only bring distances from the left or from the previous row;
            // this one brings them back from the right.
            i = y * w + w - 2;
            for (int x = w - 2; x >= 0; --x, --i) {
                olddist = dist[i];
                if (olddist <= 0) continue;
                relax(offsetR, -1, 0);
            }
        }
        for (int y = h - 2; y >= 0; --y) {  // every row but the last, upwards
            i = y * w + w - 1;
            olddist = dist[i];
            if (olddist > 0) {
                relax(offsetD, 0, -1);
                relax(offsetDL, 1, -1);
            }
            --i;
            for (int x = w - 2; x > 0; --x, --i) {
                olddist = dist[i];
                if (olddist <= 0) continue;
                relax(offsetR, -1, 0);
                relax(offsetRD, -1, -1);
                relax(offsetD, 0, -1);
                relax(offsetDL, 1, -1);
            }
            olddist = dist[i];
            if (olddist > 0) {
                relax(offsetR, -1, 0);
                relax(offsetRD, -1, -1);
                relax(offsetD, 0, -1);
            }
            i = y * w + 1;
            for (int x = 1; x < w; ++x, ++i) {
                olddist = dist[i];
                if (olddist <= 0) continue;
                relax(offsetL, 1, 0);
            }
        }
    } while (changed);
}

}  // namespace

// Returns a field of (width + 2m) x (rows + 2m) bytes, row by row. The margin of m pixels gives
// the distances outside the shape room to fall off.
std::vector<uint8_t> makeDistanceField(const uint8_t* coverage, int width, int rows, int m)
{
    const int w = width + 2 * m;
    const int h = rows + 2 * m;
    const size_t n = size_t(w) * size_t(h);
    if (w <= 0 || h <= 0) return {};
    thread_local Scratch scratch;
    scratch.reserve(n);
    double* img = scratch.image.data();
    std::fill(img, img + n, 0.0);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < width; ++c) img[(m + r) * w + (m + c)] = coverage[r * width + c] / 255.0;
    }
    double* gx = scratch.gradientX.data();
    double* gy = scratch.gradientY.data();
    double* outside = scratch.outside.data();
    double* inside = scratch.inside.data();

    computeGradient(img, w, h, gx, gy);
    edtaa3(img, gx, gy, w, h, scratch.distX.data(), scratch.distY.data(), outside);
    for (size_t i = 0; i < n; ++i) outside[i] = std::max(outside[i], 0.0);

    // Inverting the coverage makes the same transform measure distances inside the shape. The
    // gradient has to be computed again for the inverted image, while `outside` already holds the
    // first result.
    for (size_t i = 0; i < n; ++i) img[i] = 1.0 - img[i];
    computeGradient(img, w, h, gx, gy);
    edtaa3(img, gx, gy, w, h, scratch.distX.data(), scratch.distY.data(), inside);
    for (size_t i = 0; i < n; ++i) inside[i] = std::max(inside[i], 0.0);

    std::vector<uint8_t> field(n);
    for (size_t i = 0; i < n; ++i) {
        // The edge lies at 128 and each pixel of distance is 16 steps, larger inside: 4 pixels
        // outside gives 64, 8 outside gives 0, and 8 inside gives 256, clamped to 255.
        const double value = 128.0 - (outside[i] - inside[i]) * 16.0;
        field[i] = uint8_t(std::min(255.0, std::max(0.0, value)));
    }
    return field;
}

}  // namespace korrin
