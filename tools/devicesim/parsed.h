#pragma once

#include <QString>

// A value read from user input, or the reason it could not be read.
template<typename T> struct Parsed
{
    T value {};
    QString error;

    bool ok() const { return error.isEmpty(); }
};

template<typename T> Parsed<T> parseFailure(const QString &error)
{
    return Parsed<T> {T {}, error};
}
