// show and hide: bringing face trees onto the screen and off it.
#pragma once
#include <string>

#include "graphics/window_record.h"

// One face given to `show`; answers the record to redraw (null: none).
Record show_face(const Value& face);
// The screen face: opens and closes windows to match its pane.
void show_window();
// One face given to `hide`; answers the record to redraw (null: none).
Record hide_face(const Value& face);
// The window title: "VANTO - " and the face's text or the script's title.
std::string window_title(const Value& face);
