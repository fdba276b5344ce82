#include "platform/settingsstore.h"

#include <QSettings>
#include <cmath>
#include <cstdio>

namespace settings {

namespace {

QString keyPath(const QString& section, const QString& key)
{
    return section + QLatin1Char('/') + key;
}

} // namespace

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue)
{
    const QSettings store(QSettings::NativeFormat, QSettings::UserScope, app, app);
    if (store.status() != QSettings::NoError)
        return defaultValue;
    const QVariant value = store.value(keyPath(section, key));
    if (!value.isValid() || !value.canConvert<QString>())
        return defaultValue;
    return value.toString();
}

void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, app, app);
    store.setValue(keyPath(section, key), value);
    store.sync();
    if (store.status() != QSettings::NoError) {
        std::fprintf(stderr, "vexlorin: could not save setting %s/%s to %s\n",
                     qUtf8Printable(section), qUtf8Printable(key),
                     qUtf8Printable(store.fileName()));
    }
}

QString formatSingle(float value)
{
    return QString::number(static_cast<double>(value), 'g', 7);
}

float parseSingle(const QString& text)
{
    bool ok = false;
    const float value = text.trimmed().toFloat(&ok);
    return ok && std::isfinite(value) ? value : 0.0f;
}

} // namespace settings
