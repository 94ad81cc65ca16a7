/*
 * Asks about the speech model's files anew at each call, keeping no answer of its own between
 * calls.
 */
#include "Platform/SpeechModelProbe.h"

#include "Platform/Linux/LinuxBackends.h"

namespace {

class ModelFilesProbe final : public SpeechModelProbe
{
public:
    bool isModelInstalled() override { return modelFilesExist(modelDirectory()); }
};

} // namespace

std::unique_ptr<SpeechModelProbe> LinuxBackends::modelFilesProbe()
{
    return std::make_unique<ModelFilesProbe>();
}
