#pragma once

#include <QString>

// The one remembered user choice: how fingerprints are written ("hex" or "colon"). The value is
// read once from tessaly.ini in the per-user data folder and written back on every change, off
// the calling thread and in order; when no writable folder exists it lives in memory for this
// process only. Only a small regular file is read or adopted: anything else reads as unreadable
// and is replaced by the next change.
class ViewerSettings {
public:
    static inline const QString kHex = QStringLiteral("hex");
    static inline const QString kColon = QStringLiteral("colon");

    // The process-wide settings, located beside this module's folder on first use.
    static ViewerSettings& instance();

    // Settings for the plugin module in moduleDir; instance() passes zorvane::getDLLPath().
    // A tessaly.ini in moduleDir is adopted once into the data folder when that has none.
    explicit ViewerSettings(const QString& moduleDir);

    ViewerSettings(const ViewerSettings&) = delete;
    ViewerSettings& operator=(const ViewerSettings&) = delete;

    QString fingerprintFormat() const { return fingerprintFormat_; }
    // Ignores anything but "hex" and "colon"; saves only a real change.
    void setFingerprintFormat(const QString& format);

    // The settings file in use; empty when the settings are not stored.
    QString configPath() const { return configPath_; }

    // Whether a change is still being written; saves run on a thread of their own. Never
    // waits.
    static bool writePending();

private:
    void resolveConfigPath(const QString& moduleDir);
    void load();
    void save();
    static QString appDataDir();
    static bool isDirWritable(const QString& dir);
    static bool copyFileAtomic(const QString& source, const QString& target);

    QString configPath_;
    QString fingerprintFormat_ = kColon;
};
