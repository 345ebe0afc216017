#pragma once

// Takes the user's regional time separator from the system locale into the time texts.
void ApplyRegionalSettings();
