// The particle simulator for the scripts: the class "ParticleSimulator" on the
// namespace object "middleware" of the global object, with the simulator's 31
// parameters as accessor properties and its 22 functions.
//
// Design decisions:
// - Each script object owns the first reference of its native simulator and
//   releases it when collected; "ctor" gives a script subclass's object its
//   native simulator (the binding layer's shape: an object that has one keeps
//   it).
// - The finished and stop callbacks hold their function only through its tie
//   to the object they were set on, so the function lives as long as the
//   object and a function closing over the object does not keep it alive.
// - "totalParticles" takes numbers only (truncated to an unsigned size and
//   stored in 32 bits); "positionType" and "emitterMode" also take booleans.
//
// Threading: script engine thread (the main thread) only.
#pragma once

namespace se {
class Object;
class ScriptClass;
}  // namespace se

extern se::ScriptClass* js_korrin_particle_ParticleSimulator_class;
extern se::Object* js_korrin_particle_ParticleSimulator_proto;

bool js_register_particle_ParticleSimulator(se::Object* ns);
// The class on global.middleware (made when missing).
bool js_register_module_particle(se::Object* global);
