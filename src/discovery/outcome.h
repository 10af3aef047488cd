#pragma once

#include <QString>

// The result of an operation that can fail: success, or a failure with a readable reason.
class Outcome
{
public:
    static Outcome success() { return Outcome(); }
    static Outcome failure(const QString &errorText) { return Outcome(errorText); }

    bool ok() const { return m_errorText.isEmpty(); }
    explicit operator bool() const { return ok(); }
    QString errorText() const { return m_errorText; }

private:
    Outcome() = default;
    explicit Outcome(const QString &errorText)
        : m_errorText(errorText.isEmpty() ? QStringLiteral("unknown error") : errorText)
    { }

    QString m_errorText;
};
