import { describe, expect, it } from "vitest";
import { air_words, feels_words, temp_text, uv_words, wind_text, wind_words } from "./weather_words";

describe("weather words", () => {
  it.each([
    [
      uv_words,
      [0, 2.9, 3, 5.9, 6, 7.9, 8, 10.9, 11],
      ["Low", "Low", "Moderate", "Moderate", "High", "High", "Very high", "Very high", "Extreme"],
    ],
    [wind_words, [0, 11.9, 12, 28.9, 29, 49.9, 50], ["Calm", "Calm", "Breezy", "Breezy", "Windy", "Windy", "Strong"]],
  ] as const)("%o", (fn, values, words) => {
    expect(values.map((v) => fn(v))).toEqual(words);
  });

  it("compares the felt temperature with the air and rates air quality on the scale of the units", () => {
    expect([8, 8.1, 10, 11.9, 12].map((f) => feels_words(f, 10))).toEqual([
      "Colder than air",
      "About the same",
      "About the same",
      "About the same",
      "Warmer than air",
    ]);
    expect([50, 51, 100, 150, 151].map((i) => air_words(i, true))).toEqual([
      "Good",
      "Moderate",
      "Moderate",
      "Poor",
      "Very poor",
    ]);
    expect([20, 21, 40, 60, 80, 81].map((i) => air_words(i, false))).toEqual([
      "Good",
      "Fair",
      "Fair",
      "Moderate",
      "Poor",
      "Very poor",
    ]);
  });

  it("shows temperatures and wind in the chosen units", () => {
    expect([temp_text(14.4, false), temp_text(-0.6, false), temp_text(20, true), temp_text(-40, true)]).toEqual([
      "14°",
      "-1°",
      "68°",
      "-40°",
    ]);
    expect([wind_text(20.4, false), wind_text(16.09344, true), wind_text(0, true)]).toEqual([
      "20 km/h",
      "10 mph",
      "0 mph",
    ]);
  });
});
