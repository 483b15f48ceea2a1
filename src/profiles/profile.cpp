#include "profiles/profile.h"

#include <QUuid>

namespace quorvex {

Profile Profile::create(const QString& name)
{
    Profile p;
    p.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    p.name = name;
    p.createdAt = QDateTime::currentDateTime();
    p.modifiedAt = p.createdAt;
    return p;
}

} // namespace quorvex
