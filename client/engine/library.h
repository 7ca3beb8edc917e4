// Library state set up by korvan_init.
#ifndef KORVAN_ENGINE_LIBRARY_H
#define KORVAN_ENGINE_LIBRARY_H

#include <string>

bool library_initialized();
int library_language();
const std::string& library_application_id();

#endif
