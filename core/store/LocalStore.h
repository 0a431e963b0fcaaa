#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

// Local store: the application directory and the three files kept in it, the settings file
// zt.dat and the password files vn1 (software password) and vn2 (database password).
// Errors are exceptions (std::runtime_error) whose text names the file.

// Directory of the running executable, without a trailing separator; set once by the password gate.
extern QString AppDir;
// The software password in force: set by the gate at every press of OK, and by the change dialog.
extern QString SoftPassword;

// One password file: ten signed 32-bit integers, little-endian on disk.
using PasswordRecord = std::array<std::int32_t, 10>;

void GetAppDir(QString& Dir);
void SaveServerSettings(const QString& UserName, const QString& ServerName, std::int32_t SoftIndex);
void LoadServerSettings(QString& UserName, QString& ServerName, std::int32_t& SoftIndex);
// "user" selects vn1, any other name vn2.
void ReadPassword(const QString& Name, QString& Text);
void WritePassword(const QString& Name, const QString& Text);
// Text: code-page-936 bytes, at least 10 of them (only the first 10 are used).
void EncodePassword(const QByteArray& Text, PasswordRecord& Record);
void DecodePassword(PasswordRecord Record, QByteArray& Text);

// The scrambling table of this installation, five pairs (P, Q); chosen when the tool is built.
using PasswordTable = std::array<std::int32_t, 10>;
extern const PasswordTable PasswordCoefficients;

// The scrambling with a given table; the routines above use PasswordCoefficients.
void EncodePassword(const QByteArray& Text, PasswordRecord& Record, const PasswordTable& Table);
void DecodePassword(PasswordRecord Record, QByteArray& Text, const PasswordTable& Table);

// The message box through which the scrambling reports a failed computation. The program installs
// showMessageBox here; the store itself shows no window.
using StoreMessageBox = std::function<void(const QString& title, const QString& text, const QString& buttons,
                                           const QString& options, const QString& icon)>;
void setStoreMessageBox(StoreMessageBox Show);

// Password texts compared as the store keeps them: byte for byte in code page 936, letter case
// significant. A text that code page 936 cannot hold matches nothing.
bool samePasswordText(const QString& Typed, const QString& Stored);
