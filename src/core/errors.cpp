#include "core/errors.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <system_error>

namespace core {
namespace {

void append_nested(QString& out, const std::exception& e) {
    out += QString::fromUtf8(e.what());
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
        out += QStringLiteral(": ");
        append_nested(out, cause);
    } catch (...) {
        out += QStringLiteral(": (erreur inconnue)");
    }
}

QString backtrace_text() {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, n), &std::free);
    QString out;
    if (!symbols) return out;
    for (int i = 1; i < n; ++i) out += QStringLiteral("\n  ") + QString::fromLocal8Bit(symbols.get()[i]);
    return out;
}

}  // namespace

void echec_systeme(const QString& quoi, int erreur) {
    throw FileSystemError(quoi + QStringLiteral(": ") +
                          QString::fromStdString(std::generic_category().message(erreur)));
}

QString describe(const std::exception& e) {
    QString out;
    append_nested(out, e);
    return out;
}

QString describe(const std::exception_ptr& e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return describe(ex);
    } catch (...) {
        return QStringLiteral("(erreur inconnue)");
    }
}

void log_error_with_stack(const QLoggingCategory& category, const QString& message,
                          const std::exception_ptr& error) noexcept {
    try {
        const QString what = describe(error);
        qCCritical(category).noquote() << message << (what.isEmpty() ? QString() : QStringLiteral(": ") + what)
                                       << backtrace_text();
    } catch (...) {
        // Out of memory while reporting: nothing more can be said.
    }
}

void log_error(const QLoggingCategory& category, const QString& message, const std::exception_ptr& error) noexcept {
    try {
        const QString what = describe(error);
        qCCritical(category).noquote() << message << (what.isEmpty() ? QString() : QStringLiteral(": ") + what);
    } catch (...) {
    }
}

}  // namespace core
