// The widget plug-in that avrine-widgets loads: one exported entry point to the bundle.

#include "widget/bundle.h"

extern "C" avrine::widgets::Bundle* avrineWidgetBundle() { return &avrine::widgets::bundle(); }
