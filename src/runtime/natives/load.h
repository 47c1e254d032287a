// load, save and script?: script text, data and markup become values, and values text.
#pragma once
#include "runtime/dispatch.h"

Value* native_load(Value* args, Cursor& cursor);      // load source /header /next /library /markup /all
Value* native_script_q(Value* args, Cursor& cursor);  // script? value
Value* native_save(Value* args, Cursor& cursor);      // save where value /header data /bmp /png /all

// The image codecs' writer of BMP (png false) or PNG data; none until they are built.
using ImageEncoder = Series* (*)(const Value& image, bool png);
extern ImageEncoder image_encoder;
