// Reading the session that the maker's sign-in page hands back to the
// program in a deep link such as penmar://auth?access_token=…&refresh_token=….

export interface HandoffTokens {
  accessToken: string;
  refreshToken: string;
}

// An access token is a signed JSON web token: three base64url parts. The
// refresh token is an opaque word of visible ASCII. Both are bounded so that
// a link from elsewhere cannot hand the service an arbitrary text.
const accessTokenShape = /^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$/;
const refreshTokenShape = /^[\x21-\x7e]+$/;
const maxAccessTokenLength = 16_384;
const maxRefreshTokenLength = 1_024;

export function tokensHaveTheirShape(accessToken: string, refreshToken: string): boolean {
  return (
    accessToken.length <= maxAccessTokenLength &&
    accessTokenShape.test(accessToken) &&
    refreshToken.length <= maxRefreshTokenLength &&
    refreshTokenShape.test(refreshToken)
  );
}

// The tokens of a sign-in link, or null for anything else: a text that is
// not a URL, a host other than "auth", a missing or empty token, or tokens
// that do not look like the service's. Further query keys and any path are
// ignored.
export function tokensFromDeepLink(url: string): HandoffTokens | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.host !== 'auth') return null;
  const accessToken = parsed.searchParams.get('access_token');
  const refreshToken = parsed.searchParams.get('refresh_token');
  if (!accessToken || !refreshToken) return null;
  if (!tokensHaveTheirShape(accessToken, refreshToken)) return null;
  return { accessToken, refreshToken };
}
