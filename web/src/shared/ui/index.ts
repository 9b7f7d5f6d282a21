// The program's design-system components (React + StyleX): light and dark follow the system,
// keyboard focus draws a ring, every control carries its accessible role and name. Pages that
// style with the theme import its variables from "shared/ui/tokens.stylex" itself (StyleX reads
// variables only from their own file), and the focus ring from "shared/ui/focus".
export { Switch, type SwitchProps } from "./switch";
export { Button, type ButtonProps, type ButtonVariant } from "./button";
export { TextField, type TextFieldProps } from "./text_field";
export { Card, Group, Note } from "./card";
export { RadioGroup, Segmented, type Choice } from "./choice";
export { Disclosure, type DisclosureProps } from "./disclosure";
export { Select, type SelectProps } from "./select";
export { move_index } from "./keys";
