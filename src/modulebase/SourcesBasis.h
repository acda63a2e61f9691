#pragma once

#include "errors/DatenBasis.h"

// Base of the source modules; adds nothing to the error translation.
class TSRCBasis : public TDMBasis
{
    Q_OBJECT
public:
    using TDMBasis::TDMBasis;
};
