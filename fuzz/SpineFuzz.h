// Shared by the Spine reader fuzz targets: an atlas with the regions the
// seeds use, and posing whatever data a reader accepted (setup pose, every
// skin, every animation at times around its frames under each blend and
// direction, world vertices and clipping), so that accepted data is also safe
// to animate and draw.
#pragma once

#include <cstring>

#include "korrin/editor-support/spine-runtime/spine.h"

namespace spine_fuzz {

inline spine::Atlas& fuzzAtlas() {
    static const char text[] =
        "\nfuzz.png\nsize: 256,256\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n"
        "plain\n  rotate: false\n  xy: 2, 2\n  size: 64, 32\n  orig: 64, 32\n  offset: 0, 0\n  index: -1\n"
        "trimmed\n  rotate: false\n  xy: 70, 2\n  size: 40, 50\n  orig: 48, 60\n  offset: 3, 5\n  index: -1\n"
        "turned\n  rotate: true\n  xy: 120, 2\n  size: 30, 90\n  orig: 36, 90\n  offset: 2, 0\n  index: -1\n"
        "square\n  rotate: false\n  xy: 2, 100\n  size: 100, 100\n  orig: 100, 100\n  offset: 0, 0\n  index: -1\n";
    // Built on the first call and shared by later inputs. With no texture loader and texture
    // creation off, only the region data is read and no image is needed.
    static spine::Atlas atlas(text, static_cast<int>(std::strlen(text)), "", nullptr, false);
    return atlas;
}

// The world vertices of every attachment, with clipping.
inline void draw(spine::Skeleton& skeleton, spine::SkeletonClipping& clipper, spine::SkeletonBounds& bounds,
                 spine::Vector<float>& world) {
    // Bone world transforms come first, because the bounds and the vertices below are computed
    // from them.
    skeleton.updateWorldTransform();
    bounds.update(skeleton, true);
    for (size_t i = 0; i < skeleton.getDrawOrder().size(); ++i) {
        spine::Slot& slot = *skeleton.getDrawOrder()[i];
        spine::Attachment* attachment = slot.getAttachment();
        // Clipping and mesh attachments are also vertex attachments, so they must be tested before
        // the general VertexAttachment branch, which would otherwise take them.
        if (spine::isInstanceOf<spine::ClippingAttachment>(attachment)) {
            clipper.clipStart(slot, static_cast<spine::ClippingAttachment*>(attachment));
        } else if (spine::isInstanceOf<spine::MeshAttachment>(attachment)) {
            auto* mesh = static_cast<spine::MeshAttachment*>(attachment);
            // The length counts floats, two for each vertex, matching the stride of 2 passed
            // below.
            world.setSize(mesh->getWorldVerticesLength(), 0);
            mesh->computeWorldVertices(slot, 0, mesh->getWorldVerticesLength(), world, 0, 2);
            // Clipping reads a UV pair for each vertex a triangle names, so a mesh with fewer UV
            // floats than world floats is not clipped.
            if (clipper.isClipping() && mesh->getUVs().size() >= world.size())
                clipper.clipTriangles(world.buffer(), mesh->getTriangles().buffer(), mesh->getTriangles().size(),
                                      mesh->getUVs().buffer(), 2);
        } else if (spine::isInstanceOf<spine::VertexAttachment>(attachment)) {
            auto* vertices = static_cast<spine::VertexAttachment*>(attachment);
            world.setSize(vertices->getWorldVerticesLength(), 0);
            vertices->computeWorldVertices(slot, 0, vertices->getWorldVerticesLength(), world, 0, 2);
        } else if (spine::isInstanceOf<spine::RegionAttachment>(attachment)) {
            world.setSize(8, 0);
            static_cast<spine::RegionAttachment*>(attachment)->computeWorldVertices(slot.getBone(), world, 0, 2);
        }
        // Ends clipping only when this slot is the clip's end slot; the call after the loop ends a
        // clip whose end slot never came, so it cannot leak into the next draw.
        clipper.clipEnd(slot);
    }
    clipper.clipEnd();
}

// Takes ownership of the data and deletes it at the end; null is accepted. The inner block
// destroys the skeleton first, since it refers to the data.
inline void poseEverything(spine::SkeletonData* data) {
    if (!data) return;
    {
        spine::Skeleton skeleton(data);
        spine::SkeletonClipping clipper;
        spine::SkeletonBounds bounds;
        spine::Vector<float> world;
        // Runs one round more than there are skins; the last one uses no skin at all.
        for (size_t s = 0; s <= data->getSkins().size(); ++s) {
            skeleton.setSkin(s < data->getSkins().size() ? data->getSkins()[s] : nullptr);
            skeleton.setToSetupPose();
            draw(skeleton, clipper, bounds, world);
            spine::Vector<spine::Event*> events;
            for (size_t a = 0; a < data->getAnimations().size() && a < 4; ++a) {
                spine::Animation& animation = *data->getAnimations()[a];
                const float d = animation.getDuration();
                // Before the start, at the start, inside, at the end and past it: a duration of 2
                // gives -1, 0, 0.67, 2 and 3.1. The added 0.1 keeps the last time past the end
                // even for a duration of 0.
                const float times[] = {-1, 0, d / 3, d, d * 1.5f + 0.1f};
                float last = -1;
                for (unsigned k = 0; k < 10; ++k) {
                    const float time = times[k % 5];
                    events.clear();
                    // The remainders of k vary the settings independently. At k = 7 the time is d
                    // / 3, looping is off, alpha is 0.5, the blend is 3 and the direction is 1. At
                    // k = 5 time jumps back, so `last` is then greater than `time`.
                    animation.apply(skeleton, last, time, k % 3 == 0, &events, k % 2 ? 0.5f : 1,
                                    static_cast<spine::MixBlend>(k % 4), static_cast<spine::MixDirection>(k / 5));
                    draw(skeleton, clipper, bounds, world);
                    last = time;
                }
            }
        }
    }
    delete data;
}

}  // namespace spine_fuzz
