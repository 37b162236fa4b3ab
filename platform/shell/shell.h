// The web-view shell: windows with web views, page commands with an access check, managed state,
// events to pages, an async runtime, and the event loop on the main thread. One include for the
// program's code: windows (window.h), calls and replies (invocation.h), the application (app.h).
#pragma once

#include "platform/shell/app.h"
#include "platform/shell/invocation.h"
#include "platform/shell/result.h"
#include "platform/shell/window.h"
