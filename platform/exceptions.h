// Exception classes of the platform layer. Messages are UTF-8 byte strings.
#pragma once

#include "platform/types.h"

#include <exception>

namespace plat {

// Stands for the class library's base exception: carries a message text.
class Exception : public std::exception {
public:
    explicit Exception(ByteString message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const ByteString& Message() const noexcept { return FMessage; }
    void SetMessage(ByteString message) { FMessage = std::move(message); }

private:
    ByteString FMessage;
};

#define PLAT_DECLARE_EXCEPTION(Name, Base) \
    class Name : public Base {             \
    public:                                \
        using Base::Base;                  \
    };

PLAT_DECLARE_EXCEPTION(EStreamError, Exception)
PLAT_DECLARE_EXCEPTION(EReadError, EStreamError)     // short read in ReadBuffer
PLAT_DECLARE_EXCEPTION(EWriteError, EStreamError)    // short write in WriteBuffer
PLAT_DECLARE_EXCEPTION(EFOpenError, EStreamError)    // a file stream could not open its file
PLAT_DECLARE_EXCEPTION(EFCreateError, EStreamError)  // a file stream could not create its file
PLAT_DECLARE_EXCEPTION(EOutOfMemory, Exception)      // what an allocation failure becomes
PLAT_DECLARE_EXCEPTION(EAbort, Exception)            // silent exception, never shown to a user
PLAT_DECLARE_EXCEPTION(EListError, Exception)        // list index out of bounds
PLAT_DECLARE_EXCEPTION(EInvalidGraphic, Exception)   // unreadable or unsupported picture data
PLAT_DECLARE_EXCEPTION(EOSError, Exception)          // an operating-system call failed
PLAT_DECLARE_EXCEPTION(EInOutError, Exception)       // file input/output failed
PLAT_DECLARE_EXCEPTION(EConvertError, Exception)     // a text is not a number or date
PLAT_DECLARE_EXCEPTION(EInvalidOperation, Exception) // a control asked for what its state forbids

#undef PLAT_DECLARE_EXCEPTION

}  // namespace plat
