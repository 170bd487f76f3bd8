// Everything a module body needs from the frame (README.md says what lives where).
#pragma once

#include "frame/binding.hpp"
#include "frame/call.hpp"
#include "frame/classes.hpp"
#include "frame/constants.hpp"
#include "frame/fast_paths.hpp"
#include "frame/function.hpp"
#include "frame/globals.hpp"
#include "frame/imports.hpp"
#include "frame/iteration.hpp"
#include "frame/module.hpp"
#include "frame/operations.hpp"
#include "frame/protocol.hpp"
#include "frame/ref.hpp"
#include "frame/scope.hpp"
