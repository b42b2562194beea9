// The Spine runtime of the 3.8 line, in one include.
#pragma once

#include "korrin/editor-support/spine-runtime/Animation.h"
#include "korrin/editor-support/spine-runtime/AnimationState.h"
#include "korrin/editor-support/spine-runtime/AnimationStateData.h"
#include "korrin/editor-support/spine-runtime/Atlas.h"
#include "korrin/editor-support/spine-runtime/Attachment.h"
#include "korrin/editor-support/spine-runtime/Skeleton.h"
#include "korrin/editor-support/spine-runtime/SkeletonClipping.h"
#include "korrin/editor-support/spine-runtime/SkeletonData.h"
#include "korrin/editor-support/spine-runtime/SkeletonReader.h"
#include "korrin/editor-support/spine-runtime/SpineCore.h"
#include "korrin/editor-support/spine-runtime/VertexEffect.h"
