#include "controller/receiverelrslink.h"

namespace quorvex {

ReceiverElrsLink::ReceiverElrsLink(QuorvexController* controller, QObject* parent)
    : QObject(parent),
      timing(ControllerTiming::current()),
      controller(controller),
      searchRetryMs(timing.receiverSearchRetryMs)
{
}

void ReceiverElrsLink::search() { }

void ReceiverElrsLink::noteCarActivity() { }

void ReceiverElrsLink::read(uint8_t param)
{
    Q_UNUSED(param)
}

void ReceiverElrsLink::write(uint8_t param, uint8_t value)
{
    Q_UNUSED(param)
    Q_UNUSED(value)
}

bool ReceiverElrsLink::writeDirect(uint8_t param, uint8_t value)
{
    Q_UNUSED(param)
    Q_UNUSED(value)
    return false;
}

void ReceiverElrsLink::refreshAll() { }

void ReceiverElrsLink::reset(bool gaveUp)
{
    Q_UNUSED(gaveUp)
}

int ReceiverElrsLink::value(uint8_t param) const
{
    return paramValues.value(param, -1);
}

QString ReceiverElrsLink::text(uint8_t param) const
{
    return paramTexts.value(param);
}

} // namespace quorvex
