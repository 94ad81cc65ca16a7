/*
 * Finds attributes by exact name, derives stored names and reports setter changes to the record's
 * context.
 */
#include "Models/PersistentModel.h"

#include "Models/ModelContext.h"

const AttributeDescription *EntityDescription::attribute(QStringView attributeName) const
{
    for (const AttributeDescription &description : attributes) {
        if (description.name == attributeName)
            return &description;
    }
    return nullptr;
}

QString storedName(QStringView name)
{
    // "sortOrder" gives "ZSORTORDER", so names differing only in case would collide.
    return u'Z' + name.toString().toUpper();
}

PersistentModel::~PersistentModel() = default;

void PersistentModel::markChanged()
{
    // Only a persisted record with no write waiting is reported.
    if (m_context && m_state == State::persisted && !m_queued)
        m_context->recordChanged(*this);
}
