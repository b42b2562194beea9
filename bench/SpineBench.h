// The generated skeletons the Spine benchmarks share: a bone tree with
// meshes of 400 vertices weighted to two bones each, over a one-region atlas.
#pragma once

#include <random>
#include <sstream>
#include <string>

namespace korrin::bench {

inline const char* const kSpineBenchAtlas = "\nbench.png\nsize: 1024,1024\nfilter: Linear,Linear\nrepeat: none\n"
                           "r\n  rotate: false\n  xy: 0, 0\n  size: 256, 256\n  orig: 256, 256\n  offset: 0, 0\n  index: -1\n";

// A bone tree of `bones` bones and `meshes` meshes of 400 vertices, each
// vertex weighted to two bones, plus one region.
inline std::string spineSkeletonJson(int bones, int meshes, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::ostringstream out;
    out << R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"})";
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
        for (int v = 1; v + 1 < 400; ++v) out << (v > 1 ? "," : "") << "0," << v << "," << v + 1;
        out << R"(],"vertices":[)";
        for (int v = 0; v < 400; ++v) {
            const float w = (unit(random) + 1) / 2;
            out << (v ? "," : "") << "2," << random() % bones << "," << 30 * unit(random) << "," << 30 * unit(random) << "," << w << ","
                << random() % bones << "," << 30 * unit(random) << "," << 30 * unit(random) << "," << 1 - w;
        }
        out << R"(],"hull":3}})";
    }
    out << "}}]}";
    return out.str();
}

}  // namespace korrin::bench
