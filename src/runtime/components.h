// The components: scripts packed into the program, loaded in table order at
// start-up, each with its header object and the block it hands back.
#pragma once
#include <cstdint>

#include "runtime/value.h"

// Fatal error numbers of the loader.
constexpr int FATAL_COMPONENTS_NOT_BLOCK = 402;
constexpr int FATAL_BAD_COMPONENT = 403;

void load_components();
// Loads one component's script text (plain, beginning with "VANTO", or packed).
void load_component(const uint8_t* script, uint32_t size);
void run_component_blocks();
// Whether a header object holds a string Title, a date! Date, a word! Name and a tuple! Version.
bool component_header_ok(const Value& header);
// The header object of a loaded component, or none.
Value* find_component_header(const Value& name);

// The environment of a CGI request into system/options/cgi.
void read_cgi_environment();
