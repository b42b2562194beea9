/*
 * Moves small records between script objects and native structs. Hints are read field by field
 * into a local record and copied out once all of them have converted, so a caller gets either a
 * complete record or the default one; tasks and manifest assets go the other way, into fresh plain
 * objects.
 */
#include "korrin/scripting/js-bindings/manual/jsb_network_conversions.h"

#include <cmath>

namespace {

// Returns false and leaves *out as it was when the property can't be read or isn't a number.
bool readUint32(se::Object* object, const char* name, uint32_t* out) {
    se::Value value;
    if (!object->getProperty(name, &value) || !value.isNumber()) return false;
    const double number = value.toNumber();
    // As a 32-bit unsigned value (the language's ToUint32).
    double wrapped = std::isfinite(number) ? std::fmod(std::trunc(number), 4294967296.0) : 0.0;
    // fmod keeps the sign of its dividend, so -1 arrives here as -1 and becomes 4294967295.
    if (wrapped < 0) wrapped += 4294967296.0;
    *out = static_cast<uint32_t>(wrapped);
    return true;
}

}  // namespace

bool seval_to_DownloaderHints(const se::Value& v, korrin::network::DownloaderHints* ret) {
    static const korrin::network::DownloaderHints failed{0, 0, ""};
    korrin::network::DownloaderHints hints;
    se::Value suffix;
    const bool ok = v.isObject() && readUint32(v.toObject(), "countOfMaxProcessingTasks", &hints.countOfMaxProcessingTasks) &&
                    readUint32(v.toObject(), "timeoutInSeconds", &hints.timeoutInSeconds) &&
                    v.toObject()->getProperty("tempFileNameSuffix", &suffix) && suffix.isString();
    if (!ok) {
        *ret = failed;
        return false;
    }
    hints.tempFileNameSuffix = suffix.toString();
    *ret = hints;
    return true;
}

bool DownloadTask_to_seval(const korrin::network::DownloadTask& v, se::Value* ret) {
    se::Object* object = se::Object::createPlainObject();
    object->setProperty("identifier", se::Value(v.identifier));
    object->setProperty("requestURL", se::Value(v.requestURL));
    object->setProperty("storagePath", se::Value(v.storagePath));
    // The value must take the object before decRef gives back the creation reference.
    ret->setObject(object);
    object->decRef();
    return true;
}

bool ManifestAsset_to_seval(const korrin::extension::ManifestAsset& v, se::Value* ret) {
    se::Object* object = se::Object::createPlainObject();
    object->setProperty("md5", se::Value(v.md5));
    object->setProperty("path", se::Value(v.path));
    se::Value flag;
    flag.setBoolean(v.compressed);
    object->setProperty("compressed", flag);
    object->setProperty("size", se::Value(static_cast<double>(v.size)));
    object->setProperty("downloadState", se::Value(v.downloadState));
    ret->setObject(object);
    object->decRef();
    return true;
}
