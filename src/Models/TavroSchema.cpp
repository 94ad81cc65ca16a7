/*
 * Builds the store's schema on the first call and returns that same object afterwards; it is never
 * deleted, so references stay valid through program exit.
 */
#include "Models/TavroSchema.h"

#include "Models/Account.h"
#include "Models/DictationSession.h"
#include "Models/DictionaryEntry.h"
#include "Models/Persona.h"

const Schema &tavroSchema()
{
    static const Schema &schema = *new Schema {
        .version = { 1, 0, 0 },
        .entities = { &DictationSession::entityDescription(), &DictionaryEntry::entityDescription(),
            &Persona::entityDescription(), &Account::entityDescription() },
    };
    return schema;
}
