// The generated skeletons the Spine benchmarks share: a bone tree with
// meshes of 400 vertices weighted to two bones each, over a one-region atlas,
// and optionally animations.
#pragma once

#include <random>
#include <sstream>
#include <string>

namespace korrin::bench {

// The name "r" ties the atlas to the region and mesh attachments below: they have no "path" field,
// so Spine's loader looks them up by attachment name. Rename both sides together.
inline const char* const kSpineBenchAtlas = "\nbench.png\nsize: 1024,1024\nfilter: Linear,Linear\nrepeat: none\n"
                           "r\n  rotate: false\n  xy: 0, 0\n  size: 256, 256\n  orig: 256, 256\n  offset: 0, 0\n  index: -1\n";

// A bone tree of `bones` bones and `meshes` meshes of 400 vertices, each
// vertex weighted to two bones, plus one region, and `animations` animations
// keying a third of the bones and two meshes.
inline std::string spineSkeletonJson(int bones, int meshes, unsigned seed, int animations = 0) {
    // One generator feeds every random value, so adding, removing or moving a draw changes all
    // later values for the same seed.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::ostringstream out;
    out << R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"})";
    // A parent must be listed before its child, so bone i picks from b1 to b(i-1): for i = 4, 1 +
    // random() % 3 gives 1, 2 or 3. Bone 1 takes the root, which also avoids a modulo by zero.
    for (int i = 1; i < bones; ++i)
        out << R"(,{"name":"b)" << i << R"(","parent":")" << (i == 1 ? std::string("root") : "b" + std::to_string(1 + random() % (i - 1)))
            << R"(","length":20,"x":)" << 20 * unit(random) << R"(,"y":)" << 20 * unit(random) << R"(,"rotation":)" << 90 * unit(random)
            << R"(,"scaleX":)" << 1 + 0.2f * unit(random) << "}";
    out << R"(],"slots":[{"name":"region","bone":"root","attachment":"r"})";
    for (int m = 0; m < meshes; ++m) out << R"(,{"name":"m)" << m << R"(","bone":"root","attachment":"r"})";
    out << R"(],"skins":[{"name":"default","attachments":{"region":{"r":{"width":256,"height":256}})";
    for (int m = 0; m < meshes; ++m) {
        out << R"(,"m)" << m << R"(":{"r":{"type":"mesh","uvs":[)";
        for (int v = 0; v < 400; ++v) out << (v ? "," : "") << (unit(random) + 1) / 2 << "," << (unit(random) + 1) / 2;
        out << R"(],"triangles":[)";
        // A fan around vertex 0: v runs from 1 to 398, giving 398 triangles.
        for (int v = 1; v + 1 < 400; ++v) out << (v > 1 ? "," : "") << "0," << v << "," << v + 1;
        out << R"(],"vertices":[)";
        // Nine numbers a vertex: the bone count 2, then index, x, y and weight for each bone. The
        // weights w and 1 - w add up to 1. The loader takes a mesh as weighted when this array
        // (3600 numbers) differs in length from the uvs (800). Index 0 is the root, so `bones`
        // must be at least 1 here.
        for (int v = 0; v < 400; ++v) {
            const float w = (unit(random) + 1) / 2;
            out << (v ? "," : "") << "2," << random() % bones << "," << 30 * unit(random) << "," << 30 * unit(random) << "," << w << ","
                << random() % bones << "," << 30 * unit(random) << "," << 30 * unit(random) << "," << 1 - w;
        }
        out << R"(],"hull":3}})";
    }
    out << "}}]";
    // Opens the "animations" object only when there are some; the same test near the end closes
    // it, so the two must stay alike.
    if (animations) out << R"(,"events":{"step":{"int":1}},"animations":{)";
    for (int a = 0; a < animations; ++a) {
        out << (a ? "," : "") << "\"anim" << a << R"(":{"bones":{)";
        // A curve form per key: linear, stepped or a Bezier.
        auto curve = [&](int key) {
            // Key 0 gets no curve field and is linear, key 1 is stepped, key 2 a Bezier, then the
            // cycle repeats. "curve" and "c3" are the handles' time coordinates and are kept in 0
            // to 1; "c2" and "c4" may overshoot.
            if (key % 3 == 1) out << R"(,"curve":"stepped")";
            if (key % 3 == 2) out << R"(,"curve":)" << (unit(random) + 1) / 2 << R"(,"c2":)" << unit(random) << R"(,"c3":)"
                                  << (unit(random) + 1) / 2 << R"(,"c4":)" << unit(random) + 1;
        };
        // Keys b1, b4, b7 and so on; the root stays unkeyed.
        for (int b = 1; b < bones; b += 3) {
            out << (b > 1 ? "," : "") << "\"b" << b << R"(":{)";
            const char* const kinds[] = {"rotate", "translate", "scale"};
            for (int k = 0; k < 3; ++k) {
                out << (k ? "," : "") << '"' << kinds[k] << R"(":[)";
                for (int key = 0; key < 6; ++key) {
                    out << (key ? "," : "") << R"({"time":)" << key * 0.2f;
                    if (k == 0) out << R"(,"angle":)" << 180 * unit(random);
                    else out << R"(,"x":)" << (k == 2 ? 1 + 0.3f * unit(random) : 20 * unit(random)) << R"(,"y":)"
                             << (k == 2 ? 1 + 0.3f * unit(random) : 20 * unit(random));
                    curve(key);
                    out << "}";
                }
                out << "]";
            }
            out << "}";
        }
        out << R"(},"deform":{"default":{)";
        // Deforms at most the first two meshes, fewer when the skeleton has fewer.
        for (int m = 0; m < meshes && m < 2; ++m) {
            out << (m ? "," : "") << "\"m" << m << R"(":{"r":[)";
            for (int key = 0; key < 4; ++key) {
                out << (key ? "," : "") << R"({"time":)" << key * 0.3f << R"(,"offset":0,"vertices":[)";
                // A weighted mesh is deformed per bone influence, not per vertex: 400 vertices * 2
                // bones * 2 coordinates = 1600 offsets.
                for (int v = 0; v < 1600; ++v) out << (v ? "," : "") << 5 * unit(random);
                out << "]";
                curve(key);
                out << "}";
            }
            out << "]}";
        }
        // The first event key takes the default int 1 declared under "events"; the second
        // overrides it with 2.
        out << R"(}},"events":[{"time":0.5,"name":"step"},{"time":1,"name":"step","int":2}]})";
    }
    if (animations) out << "}";
    out << "}";
    return out.str();
}

// `chains` chains of four bones under scaled holders, each following a path
// of its own through a path constraint; the constraints go through every
// spacing and rotate mode, on paths of constant speed and not.
inline std::string spinePathSkeletonJson(int chains, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1, 1);
    const char* const spacingModes[] = {"length", "fixed", "percent"};
    const char* const rotateModes[] = {"tangent", "chain", "chainScale"};
    // Each chain adds to four separate JSON arrays, so one loop fills four streams that are joined
    // at the end.
    std::ostringstream bones, slots, paths, attachments;
    bones << R"({"name":"root"})";
    for (int c = 0; c < chains; ++c) {
        bones << R"(,{"name":"h)" << c << R"(","parent":"root","rotation":)" << 90 * unit(random) << R"(,"scaleX":)"
              << 1 + 0.3f * unit(random) << R"(,"scaleY":)" << 1 + 0.3f * unit(random) << "}";
        // The first bone sits at its holder's origin; each later one starts at x = 20, the tip of
        // its parent of length 20.
        for (int b = 0; b < 4; ++b)
            bones << R"(,{"name":"c)" << c << '_' << b << R"(","parent":")" << (b ? "c" + std::to_string(c) + "_" + std::to_string(b - 1) : "h" + std::to_string(c))
                  << R"(","length":20,"x":)" << (b ? 20 : 0) << R"(,"scaleX":)" << 1 + 0.2f * unit(random) << "}";
        slots << (c ? "," : "") << R"({"name":"p)" << c << R"(","bone":"root","attachment":"p"})";
        attachments << (c ? "," : "") << R"("p)" << c << R"(":{"p":{"type":"path","constantSpeed":)" << (c % 2 ? "false" : "true")
                    << R"(,"vertexCount":9,"vertices":[)";
        // Nine x, y pairs are 18 numbers, twice the vertexCount, which the loader reads as an
        // unweighted path. x moves 40 a step with at most 10 of jitter, so the points keep running
        // to the right.
        for (int v = 0; v < 9; ++v) attachments << (v ? "," : "") << 40 * v + 10 * unit(random) << "," << 60 * unit(random);
        attachments << R"(],"lengths":[120,240,360]}})";
        // The remainder by 3 picks the spacing mode and the quotient the rotate mode: c = 5 gives
        // "percent" and "chain". It takes at least 9 chains to cover every pair. Position and
        // spacing values switch with their modes, since a percent is a fraction of the path and
        // the others are lengths.
        const int modes = c % 9;
        paths << (c ? "," : "") << R"({"name":"k)" << c << R"(","order":)" << c << R"(,"bones":[)";
        for (int b = 0; b < 4; ++b) paths << (b ? "," : "") << "\"c" << c << '_' << b << '"';
        paths << R"(],"target":"p)" << c << R"(","positionMode":")" << (c % 4 < 2 ? "fixed" : "percent") << R"(","position":)"
              << (c % 4 < 2 ? 30 : 0.1f) << R"(,"spacingMode":")" << spacingModes[modes % 3] << R"(","spacing":)"
              << (modes % 3 == 2 ? 0.15f : 12) << R"(,"rotateMode":")" << rotateModes[modes / 3] << R"(","rotateMix":0.8})";
    }
    return R"({"skeleton":{"spine":"3.8.99"},"bones":[)" + bones.str() + R"(],"slots":[)" + slots.str() + R"(],"path":[)" +
           paths.str() + R"(],"skins":[{"name":"default","attachments":{)" + attachments.str() + "}}]}";
}

}  // namespace korrin::bench
