/*
 * Gives the plain account record its default construction and virtual destruction.
 */
#include "account.h"

Account::Account() = default;

Account::~Account() = default;
