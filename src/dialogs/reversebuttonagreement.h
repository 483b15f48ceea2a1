#pragma once

#include "profiles/buttonmapping.h"
#include "profiles/drivesettings.h"

#include <QString>

class QWidget;

namespace quorvex {

class QuorvexController;

// What the user has agreed one wheel button may do twice: toggle reverse
// and drive mappings (a reverse light on the reverse button, say). It
// starts from what is stored, however that came to pair them; each yes adds
// what was asked about. Drive Settings and Configure Buttons ask through it
// before they take a button that already has the other job.
class ReverseButtonAgreement {
public:
    void reset(const AxisSettings& drive, const ButtonMappings& mappings);

    // Whether `drive` and `mappings` may be taken: true when they pair the
    // reverse toggle with no mapping beyond those agreed, else the answer to
    // "Button Already Used" with `question` (%1 the button, %2 the mappings
    // newly paired). True without a controller.
    bool ask(QWidget* parent, const QuorvexController* controller, const AxisSettings& drive,
        const ButtonMappings& mappings, const QString& question);

private:
    AxisSettings agreedDrive;
    ButtonMappings agreedMappings;
};

} // namespace quorvex
