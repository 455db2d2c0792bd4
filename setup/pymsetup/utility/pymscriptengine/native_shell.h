// The launch through the shell now lives in base; this header stays for callers not yet moved to desktoplaunch.h.
#pragma once

#include "desktoplaunch.h"
