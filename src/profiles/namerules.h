#pragma once

#include <QCoreApplication>
#include <QString>

namespace quorvex {

// The rules for every name a user or a client gives (profiles, ESC presets,
// telemetry sensors): a name must show as itself in a list. It is not empty
// once white space and invisible characters are set aside, has at most
// kMaxLength characters, holds no control, formatting or text-direction
// characters, and neither begins nor ends with white space.
class NameRules {
    Q_DECLARE_TR_FUNCTIONS(NameRules)

public:
    enum class Kind { Profile, EscPreset, Sensor };

    // In characters (code points).
    static constexpr int kMaxLength = 64;

    // Why a name of that kind cannot be given, in the user's words; empty
    // when it can.
    static QString problem(const QString& name, Kind kind);
    // base followed by suffix, base shortened as far as the two must be to
    // keep within kMaxLength (and then ending without white space).
    static QString withSuffix(const QString& base, const QString& suffix);
};

} // namespace quorvex
