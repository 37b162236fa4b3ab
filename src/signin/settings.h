// The settings the shared sign-in library runs with in this program: the build's API base and
// extra certificate and the system's credential store, kept in the App's managed state so that
// every operation of one App uses the same ones (and a test can register its own first).
#pragma once

#include "platform/shell/shell.h"
#include "shared-signin/src/net/store.h"

namespace vq::signin {

// From the build's settings, with the system's credential store.
SigninSettings program_signin_settings();

// The settings registered in app; registers program_signin_settings() when none are.
const SigninSettings& signin_settings(shell::App& app);

}  // namespace vq::signin
