// The whole neutral graphics interface in one include.
#pragma once
#include "GDevice.h"
#include "GDraw.h"
#include "GIndexBuffer.h"
#include "GRenderState.h"
#include "GShader.h"
#include "GShaderRegistry.h"
#include "GTransform.h"
#include "GVertexBuffer.h"
#include "GVertexFormat.h"
#include "GViewport.h"
