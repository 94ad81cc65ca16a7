#pragma once

#include "Models/PersistentModel.h"

// The schema of Tavro's store: version 1.0.0 with DictationSession, DictionaryEntry, Persona and
// Account, in this order. No relationships and no uniqueness constraints: records refer to
// each other by value.
const Schema &tavroSchema();
