#pragma once
// The UCS category list compiled into the program: the 753 rows of the published Universal Category
// System list (version 8.2.1) in published order. The table is generated from the list's data by
// tools/ucs_table.py into ucs_table.cpp; it is constant and read from any thread.

#include <array>
#include <cstddef>
#include <string_view>

// One row of the UCS list.
struct UcsCategory {
    std::string_view CatID;        // mixed case as published ("AIRBlow"); 2 to 11 characters
    std::string_view CatShort;     // short category code, upper case ("AIR")
    std::string_view Category;     // lower case, may hold blanks and "&" ("dirt & sand")
    std::string_view SubCategory;  // lower case, may hold several words ("room tone")
    // Single lower-case words, each between bars: the category's words, the subcategory's words,
    // then the row's synonyms ("|air|blow|aerate|aerosol|...|").
    std::string_view synonyms;
};

inline constexpr std::size_t kUcsCategoryCount = 753;

extern const std::array<UcsCategory, kUcsCategoryCount> UcsCategoryTable;
