/*
 * Defines the shared pointer to the error service, null until one is set.
 */
#include "errors/ErrorHandler.h"

IErrorHandler *ErrorHandler = nullptr;
