/*
 * Rethrows the captured exception so that its type picks the text; std::bad_alloc is caught before
 * its base std::exception, which would otherwise take it.
 */
#include "foundation/thrown_error.h"

#include <new>

std::string ThrownErrorText(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& error) {
        return error.what()[0] != '\0' ? error.what() : "an internal error";
    } catch (...) {
        return "an internal error";
    }
}
