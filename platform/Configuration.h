// korrin::Configuration: what the OpenGL driver supports, read once, and a
// dictionary of engine information.
//
// The image loaders ask it which compressed formats may go to the GPU as
// they are, the WebGL extension query reads the raw extension string, and
// the off-screen target reads the limits. The driver's answers are gathered
// on the first getInstance() into a DriverReport and judged by
// gatherGPUInfo(report), which tests can feed with any driver's answers.
//
// Design decisions:
// - ETC1 is never reported to the image loaders (supportsETC1() is false):
//   ETC1 data is a subset of ETC2 and goes to the GPU as ETC2 where that is
//   supported, so the decoded image needs no ETC1 path of its own.
// - Flags are plain substring searches of the extension string, as drivers
//   report them; a driver without an extension string supports nothing.
//
// Threading: main thread only; the first getInstance() needs a current GL
// context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ref.h"
#include "base/Value.h"

namespace korrin {

class Configuration : public Ref {
public:
    // The driver's answers that the flags are made of.
    struct DriverReport {
        std::string vendor;
        std::string renderer;
        std::string version;
        const char* extensions = nullptr;  // the driver's own string, not copied
        std::vector<int32_t> compressedFormats;
        int32_t maxTextureSize = 0;
        int32_t maxTextureUnits = 0;
    };

    static Configuration* getInstance();
    static void destroyInstance();
    // Reads the current context's strings, limits and format list.
    static DriverReport readDriverReport();

    ~Configuration() override;

    bool init();
    void gatherGPUInfo();
    void gatherGPUInfo(const DriverReport& report);

    Value getValue(const std::string& key, const Value& defaultValue = Value::Null) const;
    void setValue(const std::string& key, const Value& value);
    std::string getInfo() const;
    void loadConfigFile(const std::string& filename);

    int getMaxTextureSize() const { return maxTextureSize; }
    int getMaxTextureUnits() const { return maxTextureUnits; }
    bool supportsPVRTC() const { return pvrtc; }
    bool supportsETC1() const { return false; }
    bool supportsETC2() const { return etc2; }
    bool supportsS3TC() const { return s3tc; }
    bool supportsATITC() const { return atitc; }
    bool supportsNPOT() const { return npot; }
    bool supportsBGRA8888() const { return bgra8888; }
    bool supportsDiscardFramebuffer() const { return discardFramebuffer; }
    bool supportsVertexArrayObject() const { return false; }
    bool supportsMapBuffer() const { return true; }
    bool supportsOESDepth24() const { return oesDepth24; }
    bool supportsOESPackedDepthStencil() const { return oesPackedDepthStencil; }
    bool supportsFloatTexture() const { return floatTexture; }
    bool supportsStandardDerivatives() const { return standardDerivatives; }
    // What the driver advertises for ETC1, which the getter above does not pass on.
    bool driverAdvertisesETC1() const { return etc1; }
    const char* getExtensions() const { return glExtensions; }

    // Replaces three answers the texture loaders ask for, so that their
    // refusals can be seen on a driver that has every one of them (tests).
    void overrideSupport(bool pvrtcSupport, bool npotSupport, bool bgraSupport);

private:
    Configuration() = default;

    int32_t maxTextureSize = 0;
    bool pvrtc = false;
    bool etc1 = false;
    bool etc2 = false;
    bool s3tc = false;
    bool atitc = false;
    bool npot = false;
    bool bgra8888 = false;
    bool discardFramebuffer = false;
    bool vertexArrayObject = false;
    bool mapBuffer = false;
    bool oesDepth24 = false;
    bool oesPackedDepthStencil = false;
    bool floatTexture = false;
    bool standardDerivatives = false;
    int32_t maxTextureUnits = 0;
    const char* glExtensions = nullptr;
    ValueMap valueDict;
};

}  // namespace korrin
