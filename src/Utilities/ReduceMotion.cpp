#include "Utilities/ReduceMotion.h"

#include <QtGlobal>

bool ReduceMotion::isOn()
{
    return qEnvironmentVariableIntValue("TAVRO_REDUCE_MOTION") == 1;
}
