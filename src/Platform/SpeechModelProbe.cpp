/*
 * Reports the speech model as installed when a fixed list of files can be read under a folder set
 * at build time.
 */
#include "Platform/SpeechModelProbe.h"

#include <QFileInfo>

bool SpeechModelProbe::modelFilesExist(const QString &modelDirectory)
{
    static const char *const files[] = {
        "en-us/mdef",
        "en-us/means",
        "en-us/variances",
        "en-us/transition_matrices",
        "en-us/noisedict",
        "en-us/feat.params",
        "cmudict-en-us.dict",
        "en-us.lm.bin",
    };
    // Joined to an empty folder name, "en-us/mdef" would become "/en-us/mdef", looked up from the
    // root.
    if (modelDirectory.isEmpty())
        return false;
    for (const char *file : files) {
        const QFileInfo info(modelDirectory + u'/' + QLatin1String(file));
        if (!info.isFile() || !info.isReadable())
            return false;
    }
    return true;
}

QString SpeechModelProbe::modelDirectory()
{
    return QStringLiteral(TAVRO_SPEECH_MODEL_DIR);
}
