#pragma once

// The receiver table holds one row per unit address, in order from unit 1.
inline unsigned int unitOfRow(int row)
{
    return static_cast<unsigned int>(row + 1);
}

inline int rowOfUnit(unsigned int unit)
{
    return static_cast<int>(unit) - 1;
}
