// Words and figures of the vask's weather card. Temperatures come in degrees Celsius and wind
// in km/h; "imperial" units show Fahrenheit and mph, and rate air quality on the US scale.

export function uv_words(uv: number): string {
  if (uv < 3) return "Low";
  if (uv < 6) return "Moderate";
  if (uv < 8) return "High";
  if (uv < 11) return "Very high";
  return "Extreme";
}

export function wind_words(kmh: number): string {
  if (kmh < 12) return "Calm";
  if (kmh < 29) return "Breezy";
  if (kmh < 50) return "Windy";
  return "Strong";
}

export function feels_words(feels: number, air: number): string {
  if (feels <= air - 2) return "Colder than air";
  if (feels >= air + 2) return "Warmer than air";
  return "About the same";
}

/** Air quality: the US index with imperial units, the European index otherwise. */
export function air_words(index: number, imperial: boolean): string {
  if (imperial) {
    if (index <= 50) return "Good";
    if (index <= 100) return "Moderate";
    if (index <= 150) return "Poor";
    return "Very poor";
  }
  if (index <= 20) return "Good";
  if (index <= 40) return "Fair";
  if (index <= 60) return "Moderate";
  if (index <= 80) return "Poor";
  return "Very poor";
}

export function temp_text(celsius: number, imperial: boolean): string {
  return `${Math.round(imperial ? (celsius * 9) / 5 + 32 : celsius)}°`;
}

export function wind_text(kmh: number, imperial: boolean): string {
  return imperial ? `${Math.round(kmh / 1.609344)} mph` : `${Math.round(kmh)} km/h`;
}
