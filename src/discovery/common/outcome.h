#pragma once

#include <QString>

// The result of an operation that can fail: success, or a failure with a readable reason. A
// success may carry a warning: the operation did its work, but not all of it.
class Outcome
{
public:
    static Outcome success() { return Outcome(); }
    static Outcome failure(const QString &errorText) { return Outcome(errorText); }
    static Outcome successWithWarning(const QString &warningText)
    {
        Outcome outcome;
        outcome.m_warningText = warningText;
        return outcome;
    }

    bool ok() const { return m_errorText.isEmpty(); }
    explicit operator bool() const { return ok(); }
    QString errorText() const { return m_errorText; }
    QString warningText() const { return m_warningText; }

private:
    Outcome() = default;
    explicit Outcome(const QString &errorText)
        : m_errorText(errorText.isEmpty() ? QStringLiteral("unknown error") : errorText)
    { }

    QString m_errorText;
    QString m_warningText;
};
