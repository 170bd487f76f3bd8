// Everything a module body needs from the frame.
#pragma once

#include "frame/classes.hpp"
#include "frame/constants.hpp"
#include "frame/function.hpp"
#include "frame/imports.hpp"
#include "frame/module.hpp"
#include "frame/ops.hpp"
#include "frame/ref.hpp"
#include "frame/scope.hpp"
