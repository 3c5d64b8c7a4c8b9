#pragma once

#include "widget/widget_api.h"

namespace avrine::widgets {

// The plug-in's bundle: the seven widgets, then the two controls.
Bundle& bundle();

}  // namespace avrine::widgets
