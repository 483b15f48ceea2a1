#pragma once

// The kit's custom-painted controls, one header per class.

#include "veltui/boxshadow.h"
#include "veltui/busybutton.h"
#include "veltui/card.h"
#include "veltui/dot.h"
#include "veltui/pill.h"
#include "veltui/shadowlayer.h"
#include "veltui/spinner.h"
#include "veltui/toast.h"
