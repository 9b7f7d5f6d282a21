// Words and figures of the vask's weather card. Temperatures come in degrees Celsius and wind
// in km/h; "imperial" units show Fahrenheit and mph, and rate air quality on the US scale.
import { temp_text } from "../shared/models/widgets";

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

const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export { temp_text };

/** A wind speed in the units shown, "–" when there is no number. */
export function wind_text(kmh: unknown, imperial: boolean): string {
  if (!num(kmh)) return "–";
  return imperial ? `${Math.round(kmh / 1.609344)} mph` : `${Math.round(kmh)} km/h`;
}

/** The dew point from a temperature and a relative humidity (at least 1 %). */
export function dew_point(t: number, humidity: number): number {
  const n = Math.log(Math.max(1, humidity) / 100) + (17.62 * t) / (243.12 + t);
  return (243.12 * n) / (17.62 - n);
}
