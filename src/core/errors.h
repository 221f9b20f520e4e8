#pragma once
// The error types shared by every layer, and the logging of a caught error with its stack.
#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <stdexcept>

namespace core {

// A failed operating-system file operation (open, write, rename, remove, mkdir).
class FileSystemError : public std::runtime_error {
public:
    explicit FileSystemError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Raises FileSystemError "<quoi>: <the system's message for errno value `erreur`>".
[[noreturn]] void echec_systeme(const QString& quoi, int erreur);

// The drawing of a project cannot be found.
class SourceFileMissing : public std::runtime_error {
public:
    explicit SourceFileMissing(const QString& path_)
        : std::runtime_error((QStringLiteral("Fichier source introuvable: ") + path_).toStdString()), path(path_) {}
    QString path;
};

// The project file could not be read as a project; the read error is its nested cause.
class ProjetIllisible : public std::invalid_argument {
public:
    explicit ProjetIllisible(const QString& path_)
        : std::invalid_argument((QStringLiteral("Projet illisible: ") + path_).toStdString()), path(path_) {}
    QString path;
};

// The message of an error and of each nested cause, joined by ": ".
QString describe(const std::exception& e);
QString describe(const std::exception_ptr& e);

// Logs `message`, the error's text and a backtrace of the calling site, at critical level.
// Never throws: it is called from the catch handlers that guard Qt boundaries.
void log_error_with_stack(const QLoggingCategory& category, const QString& message,
                          const std::exception_ptr& error = std::current_exception()) noexcept;
// Logs `message` and the error's text, without a stack. Never throws.
void log_error(const QLoggingCategory& category, const QString& message,
               const std::exception_ptr& error = std::current_exception()) noexcept;

}  // namespace core
