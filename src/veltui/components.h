#pragma once

// The kit's custom-painted controls, one header per class, and the helpers
// pages build their sections with.

#include "veltui/boxshadow.h"
#include "veltui/busybutton.h"
#include "veltui/card.h"
#include "veltui/channelcell.h"
#include "veltui/devicerow.h"
#include "veltui/dot.h"
#include "veltui/elidingcombobox.h"
#include "veltui/kithelpers.h"
#include "veltui/listrow.h"
#include "veltui/meter.h"
#include "veltui/monogram.h"
#include "veltui/pill.h"
#include "veltui/segmented.h"
#include "veltui/shadowlayer.h"
#include "veltui/sliderrow.h"
#include "veltui/spinner.h"
#include "veltui/toast.h"
#include "veltui/toggle.h"
#include "veltui/txbutton.h"
#include "veltui/vmeter.h"
