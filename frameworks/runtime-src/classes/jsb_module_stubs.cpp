// Registrars of the modules that this build does not hold yet. Each publishes
// nothing and returns true, so the start-up order stays whole; a module's own
// registrar replaces its line here when the module arrives.
#include "jsb_module_register.h"

#define KR_PENDING_MODULE(name) \
    bool name(se::Object*) { return true; }

KR_PENDING_MODULE(js_register_module_dragonbones_auto)
KR_PENDING_MODULE(js_register_module_dragonbones_manual)
