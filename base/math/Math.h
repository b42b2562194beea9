// All math value types of the engine in one include.
//
// Threading: see the individual headers (all plain value types).
#pragma once

#include "base/math/Color.h"
#include "base/math/Geometry.h"
#include "base/math/Mat4.h"
#include "base/math/MathBase.h"
#include "base/math/Quaternion.h"
#include "base/math/Vec2.h"
#include "base/math/Vec3.h"
#include "base/math/Vec4.h"
